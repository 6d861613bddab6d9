% Control arguments format/2 refuses before writing anything.

case("a control that is neither atom nor code list", format(f(x), []),
     raises(domain_error(format(f(x),[]),1,'control string',f(x),0))).
case("a partial list is a bad control string", format([0'a|T], []),
     raises(domain_error(format([97|T],[]),1,'control string',[97|T],0))).
case("a code outside 1..255 in the control", format([0'a, 0], []),
     raises(domain_error(format([97,0],[]),1,'control string',[97,0],0))).
