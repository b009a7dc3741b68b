// One writer of a card for the tests of concurrent writers: selects the card
// and a pad as the program does, says "ready", waits until the go file
// exists, imports the input into the pad and prints "result <n>" (1 done,
// 0 failed). Helpers may share a TMPDIR, as two programs of one user do.
//
//   card_writer_helper CARD BANK PAD INPUT GO
//
// With --working-folder it stands for a Convert All that has prepared its
// working folder: it prepares it, puts a file in it, prints "ready <file>",
// waits for the go file, prints "kept" or "lost" for the file and removes the
// folder.
//
//   card_writer_helper --working-folder GO
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "card/files/Model.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/operations/ConvertAll.h"
#include "toolkit/MessageTable.h"
#include "toolkit/tests/support/test_support.h"

namespace {

bool WaitFor(const char* go) {
    const auto deadline = std::chrono::steady_clock::now() + kdtest::kHangGuard;
    while (!std::filesystem::exists(go)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

int WorkingFolder(const char* go) {
    if (!KD::PrepareTemporaryDirectory()) {
        std::cout << "cannot prepare" << std::endl;
        return 1;
    }
    const std::string file = KD::GetTemporaryWavesDirectory() + "/A0000001.WAV";
    std::ofstream(file) << "exported";
    std::cout << "ready " << file << std::endl;
    if (!WaitFor(go))
        return 1;
    std::cout << (std::filesystem::exists(file) ? "kept" : "lost") << std::endl;
    KD::RemoveTemporaryDirectory();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--working-folder")
        return WorkingFolder(argv[2]);
    if (argc != 6) {
        std::cerr << "usage: card_writer_helper CARD BANK PAD INPUT GO\n"
                     "       card_writer_helper --working-folder GO\n";
        return 2;
    }
    KD::InstallMessageTable();
    GT::GetMessageTable().SetLanguage(0);
    KD::CModel model(KD::kCardKd770mx);
    KD::CControllerKd770mx controller(&model, nullptr, nullptr);
    if (!controller.SelectDrive(argv[1], std::atoi(argv[2]), false) ||
        !controller.SelectPad(std::atoi(argv[3]))) {
        std::cout << "no card" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    if (!WaitFor(argv[5]))
        return 1;
    std::cout << "result " << controller.Import(argv[4]) << std::endl;
    return 0;
}
