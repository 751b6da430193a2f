// Scratch regions of the byte-code machine: code evaluated at compile time and taken away again.

#include "program_fixture.h"

using namespace machine_test;

namespace {

class Scratch : public MachineTest
{
};

} // namespace

// The stacks are sized for the code that is there. Code of a scratch region stops counting when
// it goes, so that the compile-time evaluations of a long run (a spawn computes its process's
// initial values again each time) do not grow the stacks without end, up to the point where any
// call is refused as too deep a recursion.
TEST_F(Scratch, CodeThatIsGoneNoLongerCountsForTheStacks)
{
    emit(PUSH, 1);
    emit(DOUBLE_PUSH);
    for (int round = 0; round < 200; ++round) {
        const uint32_t start = program->beginScratch();
        for (int k = 0; k < 3000; ++k) {
            emit(PUSH, k);
            emit(INT2DOUBLE);
        }
        emit(HALT);
        program->endScratch(start);
    }
    EXPECT_LT(program->intStackCapacity(), 20000u);
    EXPECT_LT(program->doubleStackCapacity(), 20000u);

    // Regions nest: the outer region's code counts while it is there.
    const uint32_t outer = program->beginScratch();
    for (int k = 0; k < 30000; ++k) {
        emit(LID, 0);
    }
    const uint32_t inner = program->beginScratch();
    emit(PUSH, 1);
    program->endScratch(inner);
    EXPECT_GE(program->intStackCapacity(), 30000u);
    emit(HALT);
    program->endScratch(outer);
}
