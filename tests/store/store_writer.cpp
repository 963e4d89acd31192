// A second program writing to Veltor.db (or the server VELTOR_STORE names): RUNS runs of three
// values each, every run committed at its end, so that two of them contend for the file on every
// commit. Exit 1 when the store said anything (a refused or failed write).

#include "core/ui_bridge.h"
#include "store/run_store.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

class CountingUi final : public veltor::UiBridge {
 public:
  void messageBox(std::string_view text, std::string_view) override { said(text); }
  void showTip(std::string_view text) override { said(text); }
  void openUrl(std::string_view) override {}
  std::atomic<int> notices{0};

 private:
  void said(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    ++notices;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string name = argv[2];
  const int runs = std::stoi(argv[3]);
  CountingUi ui;
  {
    veltor::RunStore::Options options;
    options.source = "cli";
    // VELTOR_STORE names a server to record into instead of the folder's file.
    std::string problem;
    options.location = veltor::chooseStoreLocation(argv[1], std::nullopt, problem);
    if (!options.location) return 2;
    veltor::RunStore store(argv[1], ui, options);
    if (store.status() != veltor::RunStore::Status::Open) return 1;
    for (int i = 0; i < runs; ++i) {
      auto run = store.beginRun("site");
      const std::string domain = name + std::to_string(i) + ".test";
      for (const char* lookup : {"s_bd", "s_gg", "s_yh"})
        run->add({lookup, domain, {}, std::to_string(i), {}, {}});
      run->finish();
    }
  }
  return ui.notices == 0 ? 0 : 1;
}
