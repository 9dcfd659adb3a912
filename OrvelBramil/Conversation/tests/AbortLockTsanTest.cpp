// Built alone with -fsanitize=thread (no Qt, no test framework): a worker polls
// the abort check, as the model request does, while this thread starts and
// stops generations the way the streaming state does. ThreadSanitizer fails the
// program on any data race; the program itself checks that the aborted number
// never goes down and that the final state is right.
#include "OrvelBramil/Conversation/AbortGenerationBox.h"

#include <atomic>
#include <cstdio>
#include <thread>

int main() {
    orvel::TurnGenerations generations;
    const std::shared_ptr<orvel::AbortGenerationBox> box = generations.box();
    std::atomic<bool> done{false};
    std::atomic<bool> decreased{false};
    std::atomic<long> polls{0};

    std::thread worker([&] {
        std::uint64_t seen = 0;
        while (!done.load(std::memory_order_acquire)) {
            const std::uint64_t now = box->abortedGeneration();
            if (now < seen)
                decreased = true;
            seen = now;
            (void)box->isAborted(seen + 1);
            polls.fetch_add(1, std::memory_order_relaxed);
        }
    });

    while (polls.load() == 0)
        std::this_thread::yield();  // the worker is polling before the first start
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t generation = generations.begin();
        if (box->isAborted(generation)) {
            std::fprintf(stderr, "generation %llu counts as aborted right after it began\n",
                         static_cast<unsigned long long>(generation));
            done = true;
            worker.join();
            return 1;
        }
        if (i % 2 == 0)
            generations.abandon();
    }
    done.store(true, std::memory_order_release);
    worker.join();

    if (decreased) {
        std::fprintf(stderr, "the aborted generation went down\n");
        return 1;
    }
    // 10,000 begins and 5,000 abandons: the last generation began and was never stopped.
    if (generations.current() != 15000 || box->abortedGeneration() != 14999) {
        std::fprintf(stderr, "expected generation 15000 with 14999 aborted, got %llu and %llu\n",
                     static_cast<unsigned long long>(generations.current()),
                     static_cast<unsigned long long>(box->abortedGeneration()));
        return 1;
    }
    std::printf("ok: %ld polls\n", polls.load());
    return 0;
}
