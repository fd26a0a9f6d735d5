// How many times each socket number was opened in its process. Each process
// has a flat table of its own, probed in place: the numbers a process is
// using sit together in memory, and counting the next use of one costs a
// look or two rather than a walk through a chain of nodes. The tables only
// grow (a process may come back); they are never walked, so the order of
// their entries does not matter.
#ifndef TRACELOG_READER_SOCKET_COUNTS_H
#define TRACELOG_READER_SOCKET_COUNTS_H

#include <stddef.h>
#include <stdint.h>

#include <unordered_map>
#include <vector>

namespace tracelog {

class SocketCounts {
public:
    // The count for socket in scope after adding one to it.
    uint32_t Next(uint64_t scope, int64_t socket)
    {
        if (!current_ || scope != currentScope_) {
            current_ = &scopes_[scope];
            currentScope_ = scope;
        }
        return current_->Next(socket);
    }

private:
    class Table {
    public:
        uint32_t Next(int64_t socket)
        {
            if (2 * (used_ + 1) > slots_.size())
                Grow();
            Slot &slot = Find(socket);
            if (slot.count == 0) {
                slot.socket = socket;
                used_++;
            }
            return ++slot.count;
        }

    private:
        struct Slot {
            int64_t socket = 0;
            uint32_t count = 0;  // 0: empty
        };

        Slot &Find(int64_t socket)
        {
            size_t mask = slots_.size() - 1;
            size_t at = (size_t)(((uint64_t)socket * 0x9E3779B97F4A7C15ull) >> 32) & mask;
            for (;; at = (at + 1) & mask) {
                Slot &slot = slots_[at];
                if (slot.count == 0 || slot.socket == socket)
                    return slot;
            }
        }

        void Grow()
        {
            std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
            old.swap(slots_);
            for (const Slot &slot : old) {
                if (slot.count != 0)
                    Find(slot.socket) = slot;
            }
        }

        std::vector<Slot> slots_;
        size_t used_ = 0;
    };

    std::unordered_map<uint64_t, Table> scopes_;  // its entries stay in place
    uint64_t currentScope_ = 0;
    Table *current_ = nullptr;
};

}  // namespace tracelog

#endif
