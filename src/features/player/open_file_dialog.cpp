/*
 * Hands the request to the native host over its file-dialog channel and sorts the reply into an
 * error (no host, or a failed call), no choice, or the chosen path.
 */
#include "features/player/open_file_dialog.h"

#include "core/native_channels.h"

#include <QVariantMap>

namespace tavrin {

QCoro::Task<Result<std::optional<QString>>> NativeOpenFileDialog::openFile(QString title, QStringList nameFilters)
{
    NativeChannels* channels = NativeChannels::current();
    if (!channels)
        co_return Err{Failures::unknown(QStringLiteral("no native host to open a file dialog"))};
    QCoro::Task<ChannelReply> call =
        channels->invoke(channels::fileDialog, QStringLiteral("openFile"), QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("nameFilters"), nameFilters}});
    const ChannelReply reply = co_await std::move(call);
    if (!reply.isSuccess())
        co_return Err{Failures::unknown(QStringLiteral("file dialog: ") + reply.problem())};
    // A null value means nothing was chosen. An empty text goes through as a value, so callers
    // must tell the two apart.
    if (reply.value.isNull())
        co_return Ok{std::optional<QString>()};
    co_return Ok{std::optional<QString>(reply.value.toString())};
}

} // namespace tavrin
