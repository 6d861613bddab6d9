% A program that calls two procedures no file defines, for the
% undefined-procedure check of images (src/image_undefined.cmake).
uses_one(X) :-
    missing_one(X).
uses_two :-
    missing_two,
    uses_one(1).
