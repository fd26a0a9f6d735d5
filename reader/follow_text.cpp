/*
 * Builds the text lines of a conversation and its one-line descriptions. FollowText gathers
 * escaped bytes in pending_ and writes a marked line on each LF, or when the call or direction
 * changes, so a caller must Flush after its last Add.
 */
#include "follow_text.h"

#include "command_line.h"
#include "summary.h"
#include "summary_print.h"

namespace tracelog {

namespace {

void AppendTextByte(std::string *text, unsigned char c)
{
    switch (c) {
    case '\r':
        *text += "\\r";
        break;
    case '\n':
        *text += "\\n";
        break;
    case '\t':
        *text += "\\t";
        break;
    default:
        *text += Printable(std::string_view((const char *)&c, 1));
    }
}

}  // namespace

const char *DirectionMark(bool sent)
{
    return sent ? "> " : "< ";
}

void FollowText::Add(uint64_t call, bool sent, std::string_view bytes, std::string *out)
{
    // A new call or direction ends the pending line even without an LF, so bytes of two calls
    // never share a line.
    if (call != call_ || sent != sent_)
        Flush(out);
    call_ = call;
    sent_ = sent;
    for (char c : bytes) {
        AppendTextByte(&pending_, (unsigned char)c);
        // The LF is escaped into pending_ before the flush, so "hi" plus LF sent gives the line ">
        // hi\n".
        if (c == '\n')
            Flush(out);
    }
}

void FollowText::Flush(std::string *out)
{
    if (!pending_.empty())
        *out += DirectionMark(sent_) + pending_ + "\n";
    pending_.clear();
}

std::string DescribeConversation(const Conversation &c)
{
    SocketRow row = MakeSocketRow(c);
    return "socket " + row.name + " (" + c.program + " " + KeyText(c.key) + ", " + row.transport +
           ", " + SocketOpenedText(row) + ", " + SocketAddressText(row) + ")";
}

std::string ConversationTotals(const Conversation &c)
{
    return ConversationName(c) + ": " + std::to_string(c.bytesSent) + " bytes sent, " +
           std::to_string(c.bytesReceived) + " received, " +
           (c.closed ? "closed at line " + std::to_string(c.closeLine) : std::string("not closed"));
}

}  // namespace tracelog
