// The index from a trace's key (a thread or process id) to its slot in the
// table of traces: open addressing over twice as many entries as slots, so
// that a lookup costs the same whether one or 256 traces are live. Free of
// platform headers.
#ifndef KESTRELNODE9_KEY_INDEX_H
#define KESTRELNODE9_KEY_INDEX_H

#include <stdint.h>

const int KEY_INDEX_SLOTS = 256;

struct KEY_INDEX {
    uint32_t slotKeys[KEY_INDEX_SLOTS]; // the key each indexed slot holds
    short entries[2 * KEY_INDEX_SLOTS]; // slot + 1, or 0 when empty
};

// The slot indexed for key, or -1.
int FindKeySlot(const KEY_INDEX *index, uint32_t key);
// Indexes slot (not indexed yet) under key.
void IndexKeySlot(KEY_INDEX *index, int slot, uint32_t key);
// Removes an indexed slot.
void UnindexKeySlot(KEY_INDEX *index, int slot);

#endif
