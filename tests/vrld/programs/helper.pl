% Two answers; main/1 takes the second.
helper(3).
helper(40).
