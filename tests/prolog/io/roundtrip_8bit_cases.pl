% writeq/1 output of an atom with a character above 127 reads back ==.
% Waits: the stage-0 item streams carry such an atom as UTF-8, which the
% item-stream reader does not take unquoted, and the system's atoms hold
% one byte a character.

case("reads back: 'é'",
     reads_back('é'),
     true).
