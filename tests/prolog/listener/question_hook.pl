% A question hook that answers every question of the yes_or_no set with no
% and lets the others go to the terminal.
query_hook(yes_or_no, _, _, _, _, no).
