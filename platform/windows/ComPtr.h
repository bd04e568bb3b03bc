// ComPtr: releases a COM interface at the end of its scope.
#pragma once

template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ~ComPtr()
    {
        if (pointer != nullptr) pointer->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T** out() noexcept { return &pointer; }
    void** outVoid() noexcept { return reinterpret_cast<void**>(&pointer); }
    T* operator->() const noexcept { return pointer; }
    T* get() const noexcept { return pointer; }

private:
    T* pointer = nullptr;
};
