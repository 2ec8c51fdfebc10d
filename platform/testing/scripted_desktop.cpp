/*
 * Scripted message boxes for tests: each call is recorded, then answered from the queue of
 * answers, falling back to Ok once the queue is empty.
 */
#include "platform/testing/scripted_desktop.h"

namespace platform::testing {

int ScriptedDesktop::messageBox(std::string_view text, std::string_view caption,
                                std::uint32_t style) {
  // A failing desktop records nothing and answers 0, the same answer the native port gives when
  // the box cannot be shown.
  if (failing) return 0;
  boxes.push_back({std::string(text), std::string(caption), style});
  if (answers.empty()) return answer::Ok;
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace platform::testing
