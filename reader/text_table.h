// Columns of text lined up for a terminal: numbers to the right, words to
// the left, two spaces between columns.
#ifndef TRACELOG_READER_TEXT_TABLE_H
#define TRACELOG_READER_TEXT_TABLE_H

#include <string>
#include <vector>

namespace tracelog {

class TextTable {
public:
    // A header names each column; a trailing '>' aligns it to the right
    // ("SENT>").
    explicit TextTable(const std::vector<std::string> &header);
    void Row(const std::vector<std::string> &cells);
    // The table, each line indented by indent spaces.
    std::string Text(size_t indent = 2) const;

private:
    std::vector<std::string> header_;
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace tracelog

#endif
