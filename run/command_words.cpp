#include "command_words.h"

namespace
{

bool Blank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

} // namespace

const wchar_t *SkipBlanks(const wchar_t *line)
{
    while (Blank(*line))
        line++;
    return line;
}

const wchar_t *SkipProgramName(const wchar_t *line)
{
    bool quoted = false;
    for (; *line && (quoted || !Blank(*line)); line++)
        if (*line == L'"')
            quoted = !quoted;
    return SkipBlanks(line);
}

// 2n backslashes and a quote: n backslashes, and the quote opens or closes
// a quoted part ("" inside one is a quote); 2n+1 backslashes and a quote:
// n backslashes and the quote itself; backslashes before anything else are
// themselves.
const wchar_t *NextWord(const wchar_t *line, std::wstring *word)
{
    line = SkipBlanks(line);
    if (!*line)
        return nullptr;
    word->clear();
    bool quoted = false;
    while (*line && (quoted || !Blank(*line))) {
        size_t backslashes = 0;
        while (*line == L'\\') {
            backslashes++;
            line++;
        }
        if (*line != L'"') {
            word->append(backslashes, L'\\');
            if (*line && (quoted || !Blank(*line)))
                *word += *line++;
            continue;
        }
        word->append(backslashes / 2, L'\\');
        if (backslashes % 2) {
            *word += L'"';
        } else if (quoted && line[1] == L'"') {
            *word += L'"';
            line++;
        } else {
            quoted = !quoted;
        }
        line++;
    }
    return SkipBlanks(line);
}
