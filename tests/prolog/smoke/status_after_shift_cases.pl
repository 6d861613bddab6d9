% One wrong row, run before the smoke table (tests/prolog/CMakeLists.txt):
% the smoke cases grow the stacks far enough to move them while the driver
% runs, and the run must still end with status 1. (The driver itself runs
% inside a foreign call, whose register block moves with the stacks.)

case("a wrong row: expects failure of a goal that succeeds", true, fails).
