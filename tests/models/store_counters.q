E<> P.g && x > 1
E<> P.g
