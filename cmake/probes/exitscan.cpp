// Threads that hold a dynamically loaded module's thread-local block are alive when the
// program exits, as Qt's and the network's worker threads are when a test or the program
// ends: the sanitizer's leak check at exit must scan them and come back with an answer.
// The blocks are spread over many heap positions, so one lands where a misread of the
// block's start would make the scan read unmapped memory.
#include <dlfcn.h>
#include <semaphore.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto touch = reinterpret_cast<char* (*)()>(dlsym(module, "qv_probe_touch"));
  if (!touch) {
    std::fprintf(stderr, "no qv_probe_touch in %s\n", argv[1]);
    return 2;
  }
  static sem_t touched, never;
  sem_init(&touched, 0, 0);
  sem_init(&never, 0, 0);
  constexpr int kThreads = 768;
  for (int i = 0; i < kThreads; ++i) {
    std::thread([i, touch] {
      // Allocations of the block's size first, a different number in each thread, move
      // the block to another place in the heap.
      std::vector<void*> before;
      for (int k = 0; k < i % 256; ++k)
        before.push_back(std::malloc(24));
      touch();
      sem_post(&touched);
      sem_wait(&never);
      for (void* p : before)
        std::free(p);
    }).detach();
  }
  for (int i = 0; i < kThreads; ++i)
    sem_wait(&touched);
  std::puts("every thread holds its block");
  std::fflush(stdout);
  std::exit(0);
}
