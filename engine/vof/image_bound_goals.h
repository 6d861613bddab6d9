// The clause records of interpreted and dynamic procedures that a linked
// image holds name the procedures of their bound body goals by
// self-relative uses, since the converter cannot know the image's final
// address. At start-up each becomes the procedure's address again, held as
// two small integers, the form the interpreter runs.
#pragma once

#include "vr/arena.h"

namespace vr {

void bind_image_goals();

// The two small integers at `at` that follow a bound goal's functor: when
// the first still holds a self-relative procedure use, both become the
// procedure's address (its high and low halves) and the result is true;
// integers that already name a procedure stay as they are.
bool bind_goal_use(Addr at);

}  // namespace vr
