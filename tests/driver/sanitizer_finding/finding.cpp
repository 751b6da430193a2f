// A program of the sanitizer tree that makes the finding its argument names, so that a test can
// see a run with a finding fail as the tests' runs of the verifier would: "heap-overflow" writes
// past a heap block, "signed-overflow" overflows an int, "leak" ends with a block no pointer
// holds; "refuse" ends with status 1 and no finding, as a refused model does.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Read and written through volatiles, so that the compiler cannot see the findings coming.
volatile int largest = INT_MAX;
void* volatile kept = nullptr;

} // namespace

int main(int argc, char** argv)
{
    const char* kind = argc > 1 ? argv[1] : "";
    if (std::strcmp(kind, "heap-overflow") == 0) {
        char* block = static_cast<char*>(std::malloc(4));
        block[argc + 2] = 1;
        const int read = block[0];
        std::free(block);
        return read;
    }
    if (std::strcmp(kind, "signed-overflow") == 0) {
        const int sum = largest + argc;
        return sum == 0 ? 3 : 0;
    }
    if (std::strcmp(kind, "leak") == 0) {
        kept = std::malloc(64);
        kept = nullptr;
        return 0;
    }
    std::fputs("refused\n", stderr);
    return 1;
}
