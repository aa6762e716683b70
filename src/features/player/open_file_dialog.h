#pragma once
// The open-file dialog behind an interface: the host's native dialog in the app, a scripted one
// in tests (cancel, an error, a path).

#include "core/result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavrin {

class OpenFileDialog {
public:
    virtual ~OpenFileDialog() = default;
    // Nothing chosen: none. A chosen file without a local path: an empty text. The name filters
    // read "Subtitles (*.srt *.ass)"; the first is the one in force.
    virtual QCoro::Task<Result<std::optional<QString>>> openFile(QString title, QStringList nameFilters) = 0;
};

// The host's native dialog over its file-dialog channel.
class NativeOpenFileDialog final : public OpenFileDialog {
public:
    QCoro::Task<Result<std::optional<QString>>> openFile(QString title, QStringList nameFilters) override;
};

} // namespace tavrin
