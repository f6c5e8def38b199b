// What the WebAssembly toolchain's C++ library lacks: a stand-in for std::atomic_ref.
// It offers the two operations the engine calls, on the compiler's atomic built-ins, and is
// defined only where the library has none. The web build puts it before every source
// (-include), so the sources stay as the console build reads them.
#pragma once
#include <atomic>

#if !defined(__cpp_lib_atomic_ref)
namespace std {
template <class T>
class atomic_ref {
public:
    explicit atomic_ref(T& object) : target(&object) {}
    T load(memory_order order = memory_order_seq_cst) const { return __atomic_load_n(target, int(order)); }
    void store(T value, memory_order order = memory_order_seq_cst) const {
        __atomic_store_n(target, value, int(order));
    }

private:
    T* target;
};
}  // namespace std
#endif
