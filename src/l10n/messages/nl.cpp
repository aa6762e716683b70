// Dutch messages. Not translated yet: every key shows English.
#include "l10n/message_table.h"

namespace tavrin::l10n::messages {

const MessageTable nl{};

} // namespace tavrin::l10n::messages
