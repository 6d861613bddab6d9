% Commands through the shell: unix(system(Cmd)) and unix(system(Cmd, S)).
% They wait for calls of system/2 in the image (its name is also the name
% of the module system).

case("a command with status 0", unix(system(true)), true).
case("a command with another status fails", unix(system(false)), fails).
case("a command's status", unix(system('exit 3', S)), yields(S, [3])).
