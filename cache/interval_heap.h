#pragma once
// Interval heap: a double-ended priority queue kept in one array.
//
// Positions 2k and 2k+1 form node k; the even position holds the lower and
// the odd position the higher element of the node, and every node's interval
// lies inside its parent's. The lowest element is at 0, the highest at 1 (at 0
// when there is a single element). Equal elements are never swapped.

#include <cstddef>
#include <utility>
#include <vector>

namespace interval_heap {

inline std::size_t parentLower(std::size_t i) { return ((i + 2) / 2 & ~std::size_t(1)) - 2; }
inline std::size_t firstChildLower(std::size_t i) { return ((2 * i + 4) & ~std::size_t(3)) - 2; }

template <typename T, typename Less>
void bubbleUpLower(std::vector<T> &heap, std::size_t i, Less less)
{
    while (i >= 2) {
        const std::size_t parent = parentLower(i);
        if (!less(heap[i], heap[parent]))
            return;
        std::swap(heap[i], heap[parent]);
        i = parent;
    }
}

template <typename T, typename Less>
void bubbleUpHigher(std::vector<T> &heap, std::size_t i, Less less)
{
    while (i >= 2) {
        const std::size_t parent = parentLower(i) + 1;
        if (!less(heap[parent], heap[i]))
            return;
        std::swap(heap[i], heap[parent]);
        i = parent;
    }
}

// Restores the order after an element was placed at position i, assuming the
// positions before i already form an interval heap.
template <typename T, typename Less>
void fixUp(std::vector<T> &heap, std::size_t i, Less less)
{
    if (i % 2 == 1) {
        if (less(heap[i], heap[i - 1])) {
            std::swap(heap[i], heap[i - 1]);
            bubbleUpLower(heap, i - 1, less);
        } else {
            bubbleUpHigher(heap, i, less);
        }
        return;
    }
    if (i >= 2 && less(heap[parentLower(i) + 1], heap[i])) {
        const std::size_t parentHigher = parentLower(i) + 1;
        std::swap(heap[i], heap[parentHigher]);
        bubbleUpHigher(heap, parentHigher, less);
        return;
    }
    bubbleUpLower(heap, i, less);
}

template <typename T, typename Less>
void siftDownLower(std::vector<T> &heap, std::size_t i, Less less)
{
    const std::size_t n = heap.size();
    for (;;) {
        const std::size_t first = firstChildLower(i);
        if (first >= n)
            return;
        std::size_t child = first;
        if (first + 2 < n && less(heap[first + 2], heap[first]))
            child = first + 2;
        if (!less(heap[child], heap[i]))
            return;
        std::swap(heap[i], heap[child]);
        // The element moved down may exceed its new partner.
        if (child + 1 < n && less(heap[child + 1], heap[child]))
            std::swap(heap[child], heap[child + 1]);
        i = child;
    }
}

// Position of the higher element of the node whose lower element is at `lower`
// (the lower one itself when the node holds a single element).
inline std::size_t nodeHigher(std::size_t lower, std::size_t n) { return lower + 1 < n ? lower + 1 : lower; }

template <typename T, typename Less>
void siftDownHigher(std::vector<T> &heap, std::size_t i, Less less)
{
    const std::size_t n = heap.size();
    for (;;) {
        const std::size_t first = firstChildLower(i);
        if (first >= n)
            return;
        std::size_t child = nodeHigher(first, n);
        if (first + 2 < n) {
            const std::size_t second = nodeHigher(first + 2, n);
            if (less(heap[child], heap[second]))
                child = second;
        }
        if (!less(heap[i], heap[child]))
            return;
        std::swap(heap[i], heap[child]);
        if (child % 2 == 0)
            return;  // a single-element node: nothing below it
        if (less(heap[child], heap[child - 1]))
            std::swap(heap[child], heap[child - 1]);
        i = child;
    }
}

template <typename T, typename Less>
void push(std::vector<T> &heap, T value, Less less)
{
    heap.push_back(value);
    fixUp(heap, heap.size() - 1, less);
}

template <typename T>
const T &lowest(const std::vector<T> &heap) { return heap[0]; }

template <typename T>
const T &highest(const std::vector<T> &heap) { return heap[heap.size() > 1 ? 1 : 0]; }

// Both pops require a non-empty heap.
template <typename T, typename Less>
T popLowest(std::vector<T> &heap, Less less)
{
    T result = heap[0];
    heap[0] = heap.back();
    heap.pop_back();
    if (!heap.empty())
        siftDownLower(heap, 0, less);
    return result;
}

template <typename T, typename Less>
T popHighest(std::vector<T> &heap, Less less)
{
    const std::size_t top = heap.size() > 1 ? 1 : 0;
    T result = heap[top];
    heap[top] = heap.back();
    heap.pop_back();
    if (top < heap.size())
        siftDownHigher(heap, top, less);
    return result;
}

// Re-establishes the order of the whole array after its keys changed.
template <typename T, typename Less>
void rebuild(std::vector<T> &heap, Less less)
{
    for (std::size_t i = 0; i < heap.size(); ++i)
        fixUp(heap, i, less);
}

}  // namespace interval_heap
