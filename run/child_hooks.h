// Following the programs a traced program starts (tracelog run --follow):
// stand-ins for CreateProcessA and CreateProcessW start each one suspended,
// put the hook into it with the same settings, then let it go on as the
// caller asked. A program of the other architecture gets the hook from the
// other architecture's launcher, beside this one's folder.
#ifndef TRACELOG_RUN_CHILD_HOOKS_H
#define TRACELOG_RUN_CHILD_HOOKS_H

#include "hook_settings.h"

// Keeps what the children get. Without HOOK_FOLLOW_CHILDREN in the
// settings, nothing is swapped.
void FollowChildren(const HOOK_SETTINGS &settings, DWORD startOffset);

// The stand-in for CreateProcessA or CreateProcessW, or null.
void *ChildReplacementFor(const void *address);

#endif
