// Included at the end of a fuzz target: without libFuzzer (VUMO_FUZZ_REPLAY_MAIN), a main
// that runs each file named on the command line once through LLVMFuzzerTestOneInput.
#pragma once
#ifdef VUMO_FUZZ_REPLAY_MAIN
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        std::printf("%s: ok\n", argv[i]);
    }
    return 0;
}
#endif
