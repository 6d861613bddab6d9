'quoted \n atom' . 1.5E10 0x1F 0o17 0b101 'abc
