// ASCII case folding. File names, device names and program names are
// compared and shown with ASCII letters folded only: the bytes of other
// code pages stay as they are.
#ifndef KESTRELNODE9_ASCII_CASE_H
#define KESTRELNODE9_ASCII_CASE_H

inline char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

#endif
