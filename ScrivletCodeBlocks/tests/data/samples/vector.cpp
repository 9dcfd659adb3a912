/*
 * Exercises a vector-backed stack template, a lambda and a digit separator.
 */
#include <vector>
#include <algorithm>
template <typename T>
class Stack {
public:
    void push(T value) { items_.push_back(std::move(value)); }
    [[nodiscard]] auto size() const noexcept { return items_.size(); }
private:
    std::vector<T> items_;
};
int main() {
    Stack<std::string> s; s.push("a\tb");
    auto lambda = [&](int x) -> int { return x << 2; };
    constexpr double pi = 3.14159'26535;
    // One stored item plus 1 << 2 gives 5.
    return static_cast<int>(s.size()) + lambda(1);
}
