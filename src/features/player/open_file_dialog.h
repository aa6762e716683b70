#pragma once
// The open-file dialog behind an interface: the host's native dialog in the app, a scripted one
// in tests (cancel, an error, a path).

#include "core/result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace tavrin {

class OpenFileDialog {
public:
    virtual ~OpenFileDialog() = default;
    // Nothing chosen: none. A chosen file without a local path: an empty text.
    virtual QCoro::Task<Result<std::optional<QString>>> openFile(QString title) = 0;
};

// The host's native dialog over its file-dialog channel.
class NativeOpenFileDialog final : public OpenFileDialog {
public:
    QCoro::Task<Result<std::optional<QString>>> openFile(QString title) override;
};

} // namespace tavrin
