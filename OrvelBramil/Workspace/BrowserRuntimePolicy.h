#pragma once

namespace orvel {

// How many browser pages may stay live (and hot, i.e. loading and scriptable).
enum class BrowserRuntimePolicy { normal, resignActive, memoryWarning, memoryCritical };

struct PageBudget {
    int hot;
    int live;
};

constexpr PageBudget pageBudget(BrowserRuntimePolicy policy) {
    switch (policy) {
    case BrowserRuntimePolicy::normal: return {4, 6};
    case BrowserRuntimePolicy::resignActive: return {2, 2};
    case BrowserRuntimePolicy::memoryWarning: return {2, 2};
    case BrowserRuntimePolicy::memoryCritical: return {1, 1};
    }
    return {1, 1};
}

}  // namespace orvel
