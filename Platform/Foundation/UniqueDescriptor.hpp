#pragma once

namespace foundation {

// The one owner of an open file descriptor: closes it when the owner goes or takes another, so
// that no path out of a function, an exception's among them, leaks it or closes it twice. -1 owns
// nothing.
class UniqueDescriptor {
public:
    UniqueDescriptor() = default;
    explicit UniqueDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    UniqueDescriptor(UniqueDescriptor&& other) noexcept : descriptor_(other.release()) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept;
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
    ~UniqueDescriptor();

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }
    // Hands the descriptor over to the caller, who closes it from now on.
    int release() noexcept;

private:
    int descriptor_ = -1;
};

} // namespace foundation
