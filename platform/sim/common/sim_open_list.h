// The open descriptors of a simulator's devices, and the lock every call on
// them takes.  One list per simulator, made once and never destroyed:
// libraries loaded with the program run their destructors after ours at
// exit, and a close or ioctl from one of them must still find a live list.
#ifndef SIM_COMMON_OPEN_LIST_H
#define SIM_COMMON_OPEN_LIST_H

#include <mutex>
#include <vector>

// `Open` has an int member `fd`.
template <typename Open>
class SimOpenList {
public:
    static SimOpenList &instance()
    {
        static SimOpenList *list = new SimOpenList;
        return *list;
    }
    std::recursive_mutex lock;

    // Callers hold the lock.
    void add(const Open &o) { opens_.push_back(o); }
    Open *find(int fd)
    {
        for (Open &o : opens_)
            if (o.fd == fd)
                return &o;
        return nullptr;
    }
    // Removes the descriptor's entry into *out; false when it has none.
    bool take(int fd, Open *out)
    {
        for (size_t i = 0; i < opens_.size(); i++)
            if (opens_[i].fd == fd) {
                *out = opens_[i];
                opens_.erase(opens_.begin() + static_cast<long>(i));
                return true;
            }
        return false;
    }

private:
    std::vector<Open> opens_;
};

#endif
