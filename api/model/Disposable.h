#pragma once

// A registration that can be undone.
class Disposable {
public:
    virtual ~Disposable() = default;
    virtual void detach() = 0;
};
