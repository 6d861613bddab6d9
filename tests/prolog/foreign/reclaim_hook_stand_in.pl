% The loader's reclaim hooks for the test image while no file of the
% system's list defines them: the reclaim of erased clauses calls them, and
% they succeed and do nothing.

reclaim_hook(_).
reclaim_done_hook.
