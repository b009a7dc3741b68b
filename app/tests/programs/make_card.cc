// Makes a card folder with the program's own controllers, for the scripts
// that run the real program:
//
//   app_make_card kd770mx <folder>            an empty KD-770MX card
//   app_make_card kd770mx-pad <folder> <pad>  a one-second mono sample into a pad of bank A
//   app_make_card kd770 <folder> <pad>...     a KD-770 card with mono pads in bank A
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_support.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_make_card kd770mx|kd770 <folder> [<pad>...]\n");
        return 2;
    }
    const std::string kind = argv[1];
    if (kind == "kd770mx")
        return apptest::MakeCard(argv[2]) ? 0 : 1;
    if (kind == "kd770mx-pad" && argc == 4)
        return apptest::PutPad(argv[2], 0, std::atoi(argv[3])) ? 0 : 1;
    std::vector<int> pads;
    for (int i = 3; i < argc; ++i)
        pads.push_back(std::atoi(argv[i]));
    return kind == "kd770" && apptest::MakeFirstGenerationCard(argv[2], pads) ? 0 : 1;
}
