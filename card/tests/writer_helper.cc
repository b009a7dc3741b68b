// One writer of a card for the tests of concurrent writers: selects the card
// and a pad as the program does, says "ready", waits until the go file
// exists, imports the input into the pad and prints "result <n>" (1 done,
// 0 failed). Each helper needs a TMPDIR of its own, like a program of its own.
//
//   card_writer_helper CARD BANK PAD INPUT GO
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "card/files/Model.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd770mx.h"
#include "toolkit/MessageTable.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: card_writer_helper CARD BANK PAD INPUT GO\n";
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(argv[5])) {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::cout << "result " << controller.Import(argv[4]) << std::endl;
    return 0;
}
