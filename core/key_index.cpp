#include "key_index.h"

namespace
{

const unsigned int ENTRY_MASK = 2 * KEY_INDEX_SLOTS - 1;

unsigned int KeyHome(uint32_t key)
{
    // Thread and process ids are multiples of four: spread them out.
    return ((key * 2654435761u) >> 16) & ENTRY_MASK;
}

} // namespace

int FindKeySlot(const KEY_INDEX *index, uint32_t key)
{
    for (unsigned int at = KeyHome(key);; at = (at + 1) & ENTRY_MASK) {
        int entry = index->entries[at];
        if (entry == 0)
            return -1;
        if (index->slotKeys[entry - 1] == key)
            return entry - 1;
    }
}

void IndexKeySlot(KEY_INDEX *index, int slot, uint32_t key)
{
    index->slotKeys[slot] = key;
    unsigned int at = KeyHome(key);
    while (index->entries[at] != 0)
        at = (at + 1) & ENTRY_MASK;
    index->entries[at] = (short)(slot + 1);
}

void UnindexKeySlot(KEY_INDEX *index, int slot)
{
    unsigned int hole = KeyHome(index->slotKeys[slot]);
    while (index->entries[hole] != slot + 1)
        hole = (hole + 1) & ENTRY_MASK;
    index->entries[hole] = 0;
    // Linear probing: pull later entries of the same cluster back into the
    // hole when their home does not lie between the hole and them.
    for (unsigned int at = (hole + 1) & ENTRY_MASK; index->entries[at] != 0;
         at = (at + 1) & ENTRY_MASK) {
        unsigned int home = KeyHome(index->slotKeys[index->entries[at] - 1]);
        bool stays = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (!stays) {
            index->entries[hole] = index->entries[at];
            index->entries[at] = 0;
            hole = at;
        }
    }
}
