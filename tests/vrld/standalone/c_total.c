/* The C part of the program c_main.pl uses: compiled with cc -fPIC -c. */
int c_total(int a, int b) { return a + b; }
