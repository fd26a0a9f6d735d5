#include "text_format.h"

#include <stdint.h>

namespace
{

struct Sink {
    char *out;
    size_t room;
    size_t length; // characters produced so far, written or not
};

void Put(Sink *sink, char c)
{
    if (sink->length + 1 < sink->room)
        sink->out[sink->length] = c;
    sink->length++;
}

void PutRepeated(Sink *sink, char c, int count)
{
    for (int i = 0; i < count; i++)
        Put(sink, c);
}

enum Size { SIZE_INT, SIZE_SHORT, SIZE_LONG, SIZE_PTR };

// Widths and precisions beyond this are refused rather than built.
const int MAX_FIELD = 100000;

// One conversion: "%" [0] [width] [.precision | .*] [h | l | I] letter.
struct Spec {
    bool zero;
    int width;
    int precision; // -1 when none
    Size size;
    char conversion;
};

void PutField(Sink *sink, const Spec &spec, char sign, const char *digits, int count)
{
    int zeros = spec.precision > count ? spec.precision - count : 0;
    int total = (sign ? 1 : 0) + zeros + count;
    int pad = spec.width > total ? spec.width - total : 0;
    // A precision turns the 0 flag off, as in C.
    bool zeroPad = spec.zero && spec.precision < 0;
    if (!zeroPad)
        PutRepeated(sink, ' ', pad);
    if (sign)
        Put(sink, sign);
    if (zeroPad)
        PutRepeated(sink, '0', pad);
    PutRepeated(sink, '0', zeros);
    for (int i = 0; i < count; i++)
        Put(sink, digits[i]);
}

void PutNumber(Sink *sink, const Spec &spec, uint64_t magnitude, bool negative)
{
    unsigned base = spec.conversion == 'x' || spec.conversion == 'X' ? 16 : 10;
    const char *table = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = table[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    char digits[24];
    for (int i = 0; i < count; i++)
        digits[i] = reversed[count - 1 - i];
    // A precision of 0 with the value 0 prints no digits, as printf does.
    if (spec.precision == 0 && count == 1 && digits[0] == '0')
        count = 0;
    PutField(sink, spec, negative ? '-' : 0, digits, count);
}

// Reads a field's digits; false when they exceed MAX_FIELD.
bool ReadField(const char **p, int *value)
{
    *value = 0;
    for (; **p >= '0' && **p <= '9'; (*p)++) {
        *value = *value * 10 + (**p - '0');
        if (*value > MAX_FIELD)
            return false;
    }
    return true;
}

// Reads the conversion that follows a "%"; false for one this formatter
// does not know (or a field too wide to build). *p is left on its letter.
bool ReadSpec(const char **p, va_list *args, Spec *spec)
{
    spec->zero = **p == '0';
    if (spec->zero)
        (*p)++;
    spec->precision = -1;
    if (!ReadField(p, &spec->width))
        return false;
    if (**p == '.') {
        (*p)++;
        if (**p == '*') {
            int precision = va_arg(*args, int);
            if (precision > MAX_FIELD)
                return false;
            spec->precision = precision < 0 ? -1 : precision;
            (*p)++;
        } else if (!ReadField(p, &spec->precision)) {
            return false;
        }
    }
    spec->size = SIZE_INT;
    if (**p == 'h' || **p == 'l' || **p == 'I') {
        spec->size = **p == 'h' ? SIZE_SHORT : **p == 'l' ? SIZE_LONG : SIZE_PTR;
        (*p)++;
    }
    spec->conversion = **p;
    switch (spec->conversion) {
    case 'd':
    case 'u':
    case 'x':
    case 'X':
        return true;
    case 's':
    case '%':
        return spec->size == SIZE_INT;
    default:
        // Unknown, or a format that ends inside a field.
        return false;
    }
}

// Converts one argument as spec says.
void PutArgument(Sink *sink, const Spec &spec, va_list *args)
{
    if (spec.conversion == '%') {
        Put(sink, '%');
    } else if (spec.conversion == 's') {
        const char *text = va_arg(*args, const char *);
        if (!text)
            text = "(null)";
        int count = 0;
        // The precision bounds the read: a counted text need not be terminated.
        while ((spec.precision < 0 || count < spec.precision) && text[count])
            count++;
        Spec field = spec;
        field.precision = -1;
        field.zero = false;
        PutField(sink, field, 0, text, count);
    } else if (spec.conversion == 'd') {
        int64_t value;
        if (spec.size == SIZE_PTR)
            value = (intptr_t)va_arg(*args, intptr_t);
        else if (spec.size == SIZE_SHORT)
            value = (short)va_arg(*args, int);
        else // int and the 32-bit Windows long
            value = (int32_t)va_arg(*args, int);
        uint64_t magnitude = value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
        PutNumber(sink, spec, magnitude, value < 0);
    } else {
        uint64_t value;
        if (spec.size == SIZE_PTR)
            value = (uintptr_t)va_arg(*args, uintptr_t);
        else if (spec.size == SIZE_SHORT)
            value = (unsigned short)va_arg(*args, unsigned int);
        else
            value = (uint32_t)va_arg(*args, unsigned int);
        PutNumber(sink, spec, value, false);
    }
}

} // namespace

int FormatTextV(char *out, size_t room, const char *format, va_list args)
{
    Sink sink = {out, out ? room : 0, 0};
    if (out && room > 0)
        out[0] = '\0';
    if (!format)
        return -1;
    va_list rest;
    va_copy(rest, args);
    int result = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            Put(&sink, *p);
            continue;
        }
        p++;
        Spec spec;
        if (!ReadSpec(&p, &rest, &spec)) {
            result = -1;
            break;
        }
        PutArgument(&sink, spec, &rest);
    }
    va_end(rest);
    // A refused format leaves the output empty, as if nothing had been
    // written.
    if (result < 0 || sink.length > 0x7FFFFFFF) {
        if (out && room > 0)
            out[0] = '\0';
        return -1;
    }
    if (out && room > 0)
        out[sink.length < room ? sink.length : room - 1] = '\0';
    return (int)sink.length;
}

int FormatText(char *out, size_t room, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = FormatTextV(out, room, format, args);
    va_end(args);
    return length;
}

size_t CopyText(char *out, size_t room, const char *text)
{
    if (!out || room == 0)
        return 0;
    size_t i = 0;
    if (text) {
        for (; i + 1 < room && text[i]; i++)
            out[i] = text[i];
    }
    out[i] = '\0';
    return i;
}
