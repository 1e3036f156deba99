#pragma once

// The page's context menu keeps no browser navigation, editing-delete or developer commands, and
// no stray separators.

#include <span>

// A menu as the pruning sees it; the toolkit's menu is adapted to it.
class PrunableMenu {
public:
    virtual ~PrunableMenu() = default;
    virtual int Count() const = 0;
    virtual bool IsSeparator(int index) const = 0;
    // The item's command; 0 for items without one.
    virtual int Command(int index) const = 0;
    virtual void RemoveAt(int index) = 0;
};

// Removes every item whose command is in `removed`, then walks from the last item down to the
// first and removes a separator that is first, last, or follows another separator.
void PruneContextMenu(PrunableMenu& menu, std::span<const int> removed);
