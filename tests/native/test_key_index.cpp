// The key index must find exactly the live slots, whatever order records
// come and go in: a lookup that misses a live trace loses its lines, one that
// finds a stopped trace writes into freed memory.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "key_index.h"

namespace {

class KeyIndex : public ::testing::Test {
protected:
    void Insert(uint32_t key, int slot)
    {
        IndexKeySlot(&index, slot, key);
        live[key] = slot;
    }

    void Remove(uint32_t key)
    {
        UnindexKeySlot(&index, live[key]);
        live.erase(key);
    }

    void ExpectConsistent(const std::vector<uint32_t> &probes)
    {
        for (const auto &entry : live)
            ASSERT_EQ(FindKeySlot(&index, entry.first), entry.second) << "key " << entry.first;
        for (uint32_t key : probes) {
            if (!live.count(key)) {
                ASSERT_EQ(FindKeySlot(&index, key), -1) << "stopped key " << key;
            }
        }
    }

    KEY_INDEX index = {};
    std::map<uint32_t, int> live;
};

TEST_F(KeyIndex, RandomStartsAndStopsKeepEveryLookupExact)
{
    std::mt19937 random(12345);
    std::vector<uint32_t> keys;
    // Thread ids are small multiples of four; mix in arbitrary ones too.
    for (uint32_t i = 1; i <= 600; i++)
        keys.push_back(i % 3 ? i * 4 : random());
    std::vector<int> freeSlots;
    for (int slot = KEY_INDEX_SLOTS - 1; slot >= 0; slot--)
        freeSlots.push_back(slot);

    for (int step = 0; step < 20000; step++) {
        uint32_t key = keys[random() % keys.size()];
        if (live.count(key)) {
            freeSlots.push_back(live[key]);
            Remove(key);
        } else if (!freeSlots.empty()) {
            int slot = freeSlots.back();
            freeSlots.pop_back();
            Insert(key, slot);
        }
        if (step % 97 == 0)
            ExpectConsistent(keys);
    }
    ExpectConsistent(keys);
}

TEST_F(KeyIndex, FullTableOfCollidingKeys)
{
    // Keys 512 apart share their low bits; the index must still tell them apart.
    for (int slot = 0; slot < KEY_INDEX_SLOTS; slot++)
        Insert(0x1000 + 512u * slot, slot);
    ExpectConsistent({});
    for (int slot = 0; slot < KEY_INDEX_SLOTS; slot += 2)
        Remove(0x1000 + 512u * slot);
    ExpectConsistent({0x1000, 0x1400});
}

}  // namespace
