#include "shell/ContextMenuPruning.h"

#include <algorithm>

void PruneContextMenu(PrunableMenu& menu, std::span<const int> removed) {
    for (const int command : removed) {
        for (int index = 0; index < menu.Count(); ++index) {
            if (!menu.IsSeparator(index) && menu.Command(index) == command) {
                menu.RemoveAt(index);
                break;
            }
        }
    }
    for (int index = menu.Count() - 1; index >= 0; --index) {
        if (index >= menu.Count() || !menu.IsSeparator(index)) continue;
        const bool last = index == menu.Count() - 1;
        if (index == 0 || last || menu.IsSeparator(index - 1)) menu.RemoveAt(index);
    }
}
