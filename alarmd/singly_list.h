// The singly linked lists of the daemon's modules: a header of count, head
// and tail over nodes that carry a `next` pointer.
#ifndef ALARMD_SINGLY_LIST_H
#define ALARMD_SINGLY_LIST_H

template <typename List, typename Node>
void list_append(List &list, Node *node)
{
    node->next = nullptr;
    if (list.tail)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
    list.count++;
}

// The first node that `match` accepts, and the node before it (nullptr at
// the head); nullptr when none does.
template <typename List, typename Match>
auto list_find(List &list, Match match, decltype(list.head) *before = nullptr) -> decltype(list.head)
{
    decltype(list.head) prev = nullptr;
    for (auto node = list.head; node; prev = node, node = node->next) {
        if (match(node)) {
            if (before)
                *before = prev;
            return node;
        }
    }
    return nullptr;
}

// Unlinks `node`, whose predecessor is `prev`; the caller frees it.
template <typename List, typename Node>
void list_unlink(List &list, Node *prev, Node *node)
{
    if (prev)
        prev->next = node->next;
    else
        list.head = node->next;
    if (list.tail == node)
        list.tail = prev;
    list.count--;
}

#endif
