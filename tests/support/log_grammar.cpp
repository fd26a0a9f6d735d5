/*
 * Parses and checks log files a line at a time. A text line holds the program name, a hex key, an
 * elapsed column, a level tag and a message, and WRN and ERR lines add a trailing "[code]". A dump
 * line is indented by the program name length plus one and holds an offset, 16 hex cells and a
 * character column. LineWalk sends each line to one of these readers, records bad lines and
 * per-key level counts, and follows dump blocks across other writers' lines. CheckLogBytes keeps
 * every parsed line; WalkLog streams a file into a visitor.
 */
#include "log_grammar.h"

#include <windows.h>

#include <cstdio>

#include "log_reader.h"

namespace
{

// Indexed by LogLevel; each tag is exactly 5 characters, which ReadTextLine relies on when it
// compares and skips 5.
const char *const LEVEL_TEXT[LOG_LEVELS] = {"INF: ", "WRN: ", "ERR: "};

bool IsUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    // Valid only for characters that passed IsUpperHex: 'A' to 'F' map to 10 to 15.
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Reads 4 to 8 upper-case hex digits at line[*at] followed by a space.
bool ReadHexField(const std::string &line, size_t *at, unsigned long *value)
{
    size_t start = *at;
    size_t end = start;
    unsigned long result = 0;
    while (end < line.size() && IsUpperHex(line[end])) {
        result = result * 16 + (unsigned long)HexValue(line[end]);
        end++;
    }
    // Lengths from 4 to 8 digits pass: "00A3" is accepted and "A3" is rejected. The space after
    // the field is checked by the callers.
    if (end - start < 4 || end - start > 8)
        return false;
    *value = result;
    *at = end;
    return true;
}

// Reads the elapsed column: at least 4 characters, "-" and digits or digits.
bool ReadElapsedField(const std::string &line, size_t *at, long *value)
{
    size_t start = *at;
    size_t end = start;
    bool negative = end < line.size() && line[end] == '-';
    if (negative)
        end++;
    size_t digits = end;
    long long result = 0;
    while (end < line.size() && IsDigit(line[end])) {
        result = result * 10 + (line[end] - '0');
        // Rejects magnitudes over 2147483648, so the long long never overflows on long digit runs.
        if (result > 2147483648LL)
            return false;
        end++;
    }
    // At least one digit is required, and the width including the sign must reach 4: "-012" and
    // "0012" pass, while "-12" and "12" fail.
    if (end == digits || end - start < 4)
        return false;
    *value = (long)(negative ? -result : result);
    *at = end;
    return true;
}

// A trailing " [code]" on WRN and ERR lines: -?digits.
bool SplitCode(const std::string &rest, std::string *message, long *code)
{
    // The shortest valid tail is " [0]", which is 4 characters.
    if (rest.size() < 4 || rest.back() != ']')
        return false;
    // rfind picks the last " [", so the message may contain brackets itself: "open [x] failed [5]"
    // gives the message "open [x] failed" and code 5.
    size_t open = rest.rfind(" [");
    if (open == std::string::npos)
        return false;
    size_t at = open + 2;
    size_t close = rest.size() - 1;
    bool negative = at < close && rest[at] == '-';
    if (negative)
        at++;
    // An empty code such as "[]" or "[-]" is rejected.
    if (at == close)
        return false;
    long long value = 0;
    for (size_t i = at; i < close; i++) {
        if (!IsDigit(rest[i]))
            return false;
        value = value * 10 + (rest[i] - '0');
        if (value > 2147483648LL)
            return false;
    }
    *message = rest.substr(0, open);
    *code = (long)(negative ? -value : value);
    return true;
}

bool ReadTextLine(const std::string &line, const std::string &program, LogTextLine *out,
                  std::string *reason)
{
    // compare returns non-zero when the line is shorter than the name, and the name must be
    // followed by a space, so "demox ..." does not match the program "demo".
    if (line.compare(0, program.size(), program) != 0 || line.size() <= program.size() ||
        line[program.size()] != ' ') {
        *reason = "no program name";
        return false;
    }
    size_t at = program.size() + 1;
    if (!ReadHexField(line, &at, &out->key) || at >= line.size() || line[at] != ' ') {
        *reason = "bad key column";
        return false;
    }
    at++;
    size_t elapsedStart = at;
    if (!ReadElapsedField(line, &at, &out->elapsed) || at >= line.size() || line[at] != ' ') {
        *reason = "bad elapsed column";
        return false;
    }
    // The raw column is kept beside its value so tests can check its width and padding.
    out->elapsedText = line.substr(elapsedStart, at - elapsedStart);
    at++;
    int level = -1;
    for (int i = 0; i < LOG_LEVELS; i++) {
        if (line.compare(at, 5, LEVEL_TEXT[i]) == 0)
            level = i;
    }
    if (level < 0) {
        *reason = "bad level";
        return false;
    }
    out->level = (LogLevel)level;
    at += 5;
    std::string rest = line.substr(at);
    // INF lines carry no code and keep the whole rest as their message.
    out->code = 0;
    if (level == LOG_INF) {
        out->message = rest;
    } else if (!SplitCode(rest, &out->message, &out->code)) {
        *reason = "WRN/ERR line without [code]";
        return false;
    }
    return true;
}

bool ReadDumpLine(const std::string &line, size_t indent, LogDumpLine *out, std::string *reason)
{
    for (size_t i = 0; i < indent; i++) {
        if (i >= line.size() || line[i] != ' ') {
            *reason = "bad dump indent";
            return false;
        }
    }
    size_t at = indent;
    // Every dump line must start on a multiple of 16, and two spaces must follow the offset.
    if (!ReadHexField(line, &at, &out->offset) || line.compare(at, 2, "  ") != 0 ||
        out->offset % 16 != 0) {
        *reason = "bad dump offset";
        return false;
    }
    at += 2;
    // The 16 three-column cells need 48 characters, plus the space before the character column.
    if (line.size() < at + 48 + 1) {
        *reason = "short dump line";
        return false;
    }
    out->bytes.clear();
    bool filler = false;
    for (size_t slot = 0; slot < 16; slot++) {
        const char *cell = line.c_str() + at + slot * 3;
        // An all-space cell marks a slot after the last byte; any real cell after one is an error,
        // so bytes always fill slots from 0 upward.
        if (cell[0] == ' ' && cell[1] == ' ' && cell[2] == ' ') {
            filler = true;
            continue;
        }
        char separator = slot == 7 ? ':' : ' ';
        if (filler || !IsUpperHex(cell[0]) || !IsUpperHex(cell[1]) || cell[2] != separator) {
            *reason = "bad dump hex column";
            return false;
        }
        out->bytes += (char)(HexValue(cell[0]) * 16 + HexValue(cell[1]));
    }
    at += 48;
    if (out->bytes.empty() || line[at] != ' ') {
        *reason = "bad dump hex column";
        return false;
    }
    at++;
    std::string chars = line.substr(at);
    // Exactly one character per byte, with no padding after a short line.
    if (chars.size() != out->bytes.size()) {
        *reason = "dump character column of the wrong length";
        return false;
    }
    for (size_t i = 0; i < chars.size(); i++) {
        unsigned char byte = (unsigned char)out->bytes[i];
        char expected = (byte >= 0x20 && byte <= 0x7E) ? (char)byte : '.';
        if (chars[i] != expected) {
            *reason = "dump character column differs from the hex column";
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseLogTextLine(const std::string &line, const std::string &programName, LogTextLine *text,
                      std::string *reason)
{
    std::string why;
    // Lines parsed on their own have no position in a file, so their number is 0.
    text->number = 0;
    return ReadTextLine(line, programName, text, reason ? reason : &why);
}

bool ParseLogDumpLine(const std::string &line, const std::string &programName, LogDumpLine *dump,
                      std::string *reason)
{
    std::string why;
    dump->number = 0;
    return ReadDumpLine(line, programName.size() + 1, dump, reason ? reason : &why);
}

std::string TextFromLevel(const LogTextLine &line)
{
    // Rebuilds the level, message and code part of a text line: ERR, "open failed" and 5 give
    // "ERR: open failed [5]".
    std::string text = LEVEL_TEXT[line.level] + line.message;
    if (line.level != LOG_INF)
        text += " [" + std::to_string(line.code) + "]";
    return text;
}

size_t LogCheck::TextCount(LogLevel level) const
{
    size_t total = 0;
    for (const auto &entry : keys)
        total += entry.second.level[level];
    return total;
}

namespace
{

// The checker's walk over one log, a line at a time, keeping no more than
// the open dump block between lines.
class LineWalk
{
  public:
    LineWalk(const std::string &programName, LogCheck *check, const LogLineVisitor &visit)
        : programName_(programName), indent_(programName.size() + 1), check_(check), visit_(visit)
    {
    }

    // One line without its CR LF; terminated tells whether CR LF ended it.
    void Line(const std::string &line, bool terminated)
    {
        // Every line is counted, bad ones included, and numbers start at 1.
        size_t number = ++check_->lineCount;
        std::string reason;
        // A final line without CR LF is bad even when its contents are valid, a lone CR or LF
        // inside a line is bad, a leading space selects the dump reader, and anything else is read
        // as text.
        if (!terminated)
            reason = "no CR LF at the end of the file";
        else if (line.find_first_of("\r\n") != std::string::npos)
            reason = "stray CR or LF";
        else if (!line.empty() && line[0] == ' ')
            return Dump(line, number);
        else
            return Text(line, number);
        Bad(number, line, reason);
    }

  private:
    void Bad(size_t number, const std::string &line, const std::string &reason)
    {
        // Only the first 1000 bad lines are kept, and the rest are only counted.
        if (check_->badLines.size() < MAX_BAD_LINES)
            check_->badLines.push_back({number, line, reason});
        else
            check_->moreBadLines++;
        // A bad line closes any open dump block, so a following dump line with a non-zero offset
        // counts as out of its block.
        continuation_ = 0;
        afterDump_ = false;
    }

    void Dump(const std::string &line, size_t number)
    {
        LogDumpLine dump;
        dump.number = number;
        std::string reason;
        bool parsed = ReadDumpLine(line, indent_, &dump, &reason);
        // Offset 0 starts a new block, and any other offset must continue the last one: after a
        // full line at 0x10 the next must be at 0x20, and 0x30 is rejected.
        if (parsed && dump.offset != 0 && dump.offset != continuation_) {
            parsed = false;
            reason = "dump line out of its block";
        }
        if (!parsed)
            return Bad(number, line, reason);
        // A continuation that follows text lines is a block resumed after other writers' lines.
        if (dump.offset != 0 && !afterDump_)
            check_->resumedDumps++;
        // A full line keeps the block open at the next offset, while a short line closes it: 5
        // bytes at 0x20 set continuation_ to 0.
        continuation_ = dump.bytes.size() == 16 ? dump.offset + 16 : 0;
        afterDump_ = true;
        visit_(nullptr, &dump);
    }

    void Text(const std::string &line, size_t number)
    {
        // A text line between dump lines makes a later continuation count as resumed.
        afterDump_ = false;
        LogTextLine text;
        text.number = number;
        std::string reason;
        if (!ReadTextLine(line, programName_, &text, &reason))
            return Bad(number, line, reason);
        check_->keys[text.key].level[text.level]++;
        visit_(&text, nullptr);
    }

    static const size_t MAX_BAD_LINES = 1000;
    // programName_ and visit_ are references, so the caller's string and visitor must outlive the
    // walk.
    const std::string &programName_;
    size_t indent_;
    LogCheck *check_;
    const LogLineVisitor &visit_;
    // Offset the next dump line of the last block must have, or 0 when no
    // block is open. A block larger than a writer's turn may be resumed
    // after other writers' lines.
    unsigned long continuation_ = 0;
    bool afterDump_ = false;
};

} // namespace

LogCheck CheckLogBytes(const std::string &bytes, const std::string &programName)
{
    LogCheck check;
    LogLineVisitor keep = [&check](const LogTextLine *text, const LogDumpLine *dump) {
        if (text)
            check.textLines.push_back(*text);
        else
            check.dumpLines.push_back(*dump);
    };
    LineWalk walk(programName, &check, keep);
    size_t start = 0;
    while (start < bytes.size()) {
        // Lines are split only on CR LF; a lone CR or LF stays inside its line and is reported as
        // stray.
        size_t end = bytes.find("\r\n", start);
        bool terminated = end != std::string::npos;
        if (!terminated)
            end = bytes.size();
        walk.Line(bytes.substr(start, end - start), terminated);
        // A final CR LF moves start to the end, so no empty extra line is produced; "\r\n\r\n"
        // gives two empty lines, each failing as "no program name".
        start = terminated ? end + 2 : bytes.size();
    }
    return check;
}

LogCheck CheckLog(const std::string &path, const std::string &programName)
{
    return CheckLogBytes(ReadFileBytes(path), programName);
}

LogCheck WalkLog(const std::string &path, const std::string &programName,
                 const LogLineVisitor &visit)
{
    LogCheck check;
    LineWalk walk(programName, &check, visit);
    // A file that cannot be opened yields an empty check with lineCount 0, the same result as an
    // empty log.
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return check;
    std::string line;
    bool carriageReturn = false;
    char chunk[65536];
    size_t n;
    // Lines may span chunk boundaries, so line and carriageReturn carry over between reads.
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        for (size_t i = 0; i < n; i++) {
            char c = chunk[i];
            if (carriageReturn && c == '\n') {
                walk.Line(line, true);
                line.clear();
                carriageReturn = false;
                continue;
            }
            // A CR not followed by LF is put back into the line, where Line reports it as stray.
            if (carriageReturn)
                line += '\r';
            carriageReturn = c == '\r';
            if (!carriageReturn)
                line += c;
        }
    }
    std::fclose(file);
    if (carriageReturn)
        line += '\r';
    // An unterminated tail is reported as bad; a file ending in CR LF leaves nothing here.
    if (!line.empty())
        walk.Line(line, false);
    return check;
}

std::string DescribeBadLines(const LogCheck &check, size_t limit)
{
    std::string text;
    for (size_t i = 0; i < check.badLines.size() && i < limit; i++) {
        const LogBadLine &bad = check.badLines[i];
        // Each quoted line is cut to 200 characters.
        text += "line " + std::to_string(bad.number) + " (" + bad.reason +
                "): " + bad.text.substr(0, 200) + "\n";
    }
    // Includes the dropped lines: 1000 kept plus 5 counted with a limit of 10 gives "... 995
    // more".
    size_t more = check.badLines.size() + check.moreBadLines;
    if (more > limit)
        text += "... " + std::to_string(more - limit) + " more\n";
    return text;
}
