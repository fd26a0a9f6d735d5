// The words of a Windows command line, split the way the C runtime splits
// it for argv, with their positions kept: `tracelog run` hands the
// program's part of its own command line on exactly as the user typed it.
#ifndef TRACELOG_RUN_COMMAND_WORDS_H
#define TRACELOG_RUN_COMMAND_WORDS_H

#include <string>

// The rest of the line after its first word, the program's own name (which
// has its own rule: quotes group, backslashes are plain characters).
const wchar_t *SkipProgramName(const wchar_t *line);

// The next word, unquoted, into *word; returns where the word after it
// starts (blanks skipped), or null when the line has no more words.
const wchar_t *NextWord(const wchar_t *line, std::wstring *word);

// line with the blanks at its start skipped.
const wchar_t *SkipBlanks(const wchar_t *line);

#endif
