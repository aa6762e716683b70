// Chinese messages. Not translated yet: every key shows English.
#include "l10n/message_table.h"

namespace tavrin::l10n::messages {

const MessageTable zh{};

} // namespace tavrin::l10n::messages
