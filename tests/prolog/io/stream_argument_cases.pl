% Stream arguments of the stream predicates checked before any file is
% opened.

case("close of an unbound argument",
     close(X),
     raises(instantiation_error(close(X), 1))).
case("a stream that is not open",
     get0('$stream'(999999), _),
     raises(existence_error(get0('$stream'(999999), _), 1, stream, '$stream'(999999), 0))).
case("a term that is no stream",
     get0(foo, _),
     raises(type_error(get0(foo, _), 1, stream, foo))).
case("user names user_input for reading",
     (current_input(S), S == user_input),
     true).
case("stream_code of an unbound pair",
     stream_code(S, C),
     raises(instantiation_error(stream_code(S, C), 0))).
case("stream_code accepts only handles the stream table issued",
     stream_code(_, 123456789),
     raises(existence_error(stream_code(_, 123456789), 2, stream, 123456789, 0))).
