/*
 * Lines up a header and rows into columns. The constructor strips each header's trailing '>' and
 * records right alignment, and Row only stores cells. Text measures every cell before writing any
 * line, so each column is as wide as its widest cell.
 */
#include "text_table.h"

namespace tracelog {

TextTable::TextTable(const std::vector<std::string> &header)
{
    for (std::string name : header) {
        // An empty name stays left-aligned; a name of just ">" becomes an empty right-aligned
        // header.
        bool right = !name.empty() && name.back() == '>';
        if (right)
            name.pop_back();
        header_.push_back(name);
        right_.push_back(right);
    }
}

void TextTable::Row(const std::vector<std::string> &cells)
{
    rows_.push_back(cells);
}

std::string TextTable::Text(size_t indent) const
{
    std::vector<size_t> width(header_.size(), 0);
    auto measure = [&](const std::vector<std::string> &cells) {
        // Cells beyond the header's column count are ignored, both when measuring and when
        // printing.
        for (size_t i = 0; i < cells.size() && i < width.size(); i++)
            width[i] = cells[i].size() > width[i] ? cells[i].size() : width[i];
    };
    measure(header_);
    for (const auto &row : rows_)
        measure(row);
    std::string text;
    auto line = [&](const std::vector<std::string> &cells) {
        std::string out(indent, ' ');
        for (size_t i = 0; i < width.size(); i++) {
            std::string cell = i < cells.size() ? cells[i] : "";
            std::string pad(width[i] - cell.size(), ' ');
            // The last column gets no padding when it is left-aligned. The trimming below also
            // drops blanks left by empty trailing cells, so no line ends in spaces.
            out += right_[i] ? pad + cell : cell + (i + 1 < width.size() ? pad : "");
            if (i + 1 < width.size())
                out += "  ";
        }
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        text += out + "\n";
    };
    line(header_);
    for (const auto &row : rows_)
        line(row);
    return text;
}

}  // namespace tracelog
