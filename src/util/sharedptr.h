// `SharedPtr`: a reference-counted owner of one heap object. Holders share a control block
// {object, count}; a copy adds one to the count, a destroyed holder subtracts one, and the
// holder that brings it to 0 deletes the object (through T*, so a base held for a derived
// object needs a virtual destructor) and the block. Not thread-safe, like the rest of the
// system.
#pragma once

#include <cstdint>
#include <utility>

namespace tarn {

template <class T>
class SharedPtr {
    struct Block {
        T* obj;
        std::uint64_t count;
    };

  public:
    SharedPtr() = default;

    // Takes ownership of obj (count 1). A null obj makes an empty holder.
    explicit SharedPtr(T* obj) {
        if (!obj) return;
        try {
            block = new Block{obj, 1};
        } catch (...) {
            delete obj;
            throw;
        }
    }

    SharedPtr(const SharedPtr& o) noexcept : block(o.block) {
        if (block) ++block->count;
    }
    SharedPtr(SharedPtr&& o) noexcept : block(o.block) { o.block = nullptr; }

    SharedPtr& operator=(const SharedPtr& o) noexcept {
        SharedPtr tmp(o);
        std::swap(block, tmp.block);
        return *this;
    }
    SharedPtr& operator=(SharedPtr&& o) noexcept {
        SharedPtr tmp(std::move(o));
        std::swap(block, tmp.block);
        return *this;
    }

    ~SharedPtr() { destroy(); }

    // Drops this holder's share and leaves it empty.
    void destroy() noexcept {
        Block* b = block;
        block = nullptr;
        if (b && --b->count == 0) release(b);
    }

    T* get() const { return block ? block->obj : nullptr; }
    T& operator*() const { return *block->obj; }
    T* operator->() const { return block->obj; }
    explicit operator bool() const { return block != nullptr; }
    std::uint64_t use_count() const { return block ? block->count : 0; }

  private:
    // Out of line so that the compiler does not flag later uses of a shared block as uses
    // after free on paths where the count cannot reach zero.
    __attribute__((noinline)) static void release(Block* b) noexcept {
        delete b->obj;
        delete b;
    }

    Block* block = nullptr;
};

}  // namespace tarn
