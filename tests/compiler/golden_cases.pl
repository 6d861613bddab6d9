% Golden cases of the clause compiler: case(Name, Clause, ExpectedItems).
% Variables in the expected items stand for labels and relative bases.

case(fact,
     p(a,A,[A|B]),
     [$(get_constant_xn,temp(1),constant(a)),$(get_list_xn,temp(3)),$(unify_x_local_value_xn,temp(2)),$(unify_void_n,ns(1)),$proceed,$(clause_end,relative(0,C))]).
case(fact_constants_a2_a3,
     p(A,b,c),
     [$(get_constant_a2a3_proceed,constant(b),constant(c)),$(clause_end,relative(0,B))]).
case(chain,
     p:-q,r,
     [$allocate,$(call,predicate(q,0,user),offset(3)),$(deallocate_execute,predicate(r,0,user)),$(clause_end,relative(0,A))]).
case(inline_then_execute,
     p:-A=1,q(A),
     [$(put_constant_xn,temp(1),constant(1)),$(execute,predicate(q,1,user)),$(clause_end,relative(0,B))]).
case(call_then_cut,
     p:-a,!,
     [$allocate,$(call,predicate(a,0,user),offset(3)),$cut_deallocate_proceed,$(clause_end,relative(0,A))]).
case(test_then_neck_cut,
     p(A):-A>1,!,
     [$(arith_load_xn,temp(1)),$(arith_load2_small,short(1)),$arith_gt,$neck_cut_proceed,$(clause_end,relative(0,B))]).
case(cut_in_condition,
     p:-!->true;true,
     error(context_error(0,if,cut))).
case(disjunction_makes_permanent,
     p(A):-(q(A);r),s(A),
     [$(allocate_get_y_variable_yn_a1,perm(1)),$(try_me_else_body,offset(4),relative(B,C)),$(put_y_value_yn_a1_call,perm(1),predicate(q,1,user),offset(4)),$(jump,relative(D,E)),label(B),$(trust_me,integer(0)),$(call,predicate(r,0,user),offset(4)),label(D),$(put_y1_deallocate_execute,predicate(s,1,user)),$(clause_end,relative(0,F))]).
case(disjunction_three,
     p(A):-A=a;A=b;A=c,
     [$allocate,$(try_me_else_body,offset(3),relative(B,C)),$(put_constant_xn,temp(2),constant(a)),$(get_x_value_xm_xn,temp(1),temp(2)),$(jump,relative(D,E)),label(B),$(retry_me_else,relative(F,G)),$(put_constant_xn,temp(2),constant(b)),$(get_x_value_xm_xn,temp(1),temp(2)),$(jump,relative(D,H)),label(F),$(trust_me,integer(0)),$(put_constant_xn,temp(2),constant(c)),$(get_x_value_xm_xn,temp(1),temp(2)),label(D),$deallocate_proceed,$(clause_end,relative(0,I))]).
case(if_then_else_evaluable,
     p(A):-(A>0->B=pos;B=neg),q(B),
     [$allocate,$(arith_load_xn,temp(1)),$(arith_gt_zero_else,relative(C,D)),$(put_constant_xn,temp(1),constant(pos)),$(jump,relative(E,F)),label(C),$(put_constant_xn,temp(2),constant(neg)),$(put_x_value_xn_xm,temp(1),temp(2)),label(E),$(deallocate_execute,predicate(q,1,user)),$(clause_end,relative(0,G))]).
case(if_then_else_general,
     p(A):-q(A)->r;s,
     [$allocate,$get_choice_value,$(arith_result_new_y,perm(1)),$(try_me_else_body,offset(4),relative(B,C)),$(call,predicate(q,1,user),offset(4)),$(load_yn,perm(1)),$cut_acc,$(call,predicate(r,0,user),offset(3)),$(jump,relative(D,E)),label(B),$(trust_me,integer(0)),$(call,predicate(s,0,user),offset(3)),label(D),$deallocate_proceed,$(clause_end,relative(0,F))]).
case(negation,
     p(A):- \+q(A),r,
     [$allocate,$get_choice_value,$(arith_result_new_y,perm(1)),$(try_me_else_body,offset(4),relative(B,C)),$(call,predicate(q,1,user),offset(4)),$(load_yn,perm(1)),$cut_acc,$fail,label(B),$(trust_me,integer(0)),label(D),$(deallocate_execute,predicate(r,0,user)),$(clause_end,relative(0,E))]).
case(exception_frame,
     p(A):-on_exception(B,q(A),r(B)),
     [$allocate,$get_choice_value,$(arith_result_new_y,perm(2)),$(put_y_variable_yn,perm(1)),$(put_y_variable_yn,perm(3)),$(try_me_else_body,offset(6),relative(C,D)),$(call,predicate(q,1,user),offset(6)),$(cut_choice_if_top,relative(C,E)),$(jump,relative(F,G)),label(C),$pop_choice_fail,$get_choice_value,$(arith_unify_y,perm(3)),$(try_me_else_body,offset(6),relative(H,I)),$(put_y_value_yn_a1_call,perm(1),predicate('$Vantrel: error_code',1,system),offset(6)),$(load_yn,perm(3)),$cut_acc,$(load_yn,perm(2)),$cut_acc,$(put_unsafe_value_yn_a1_call,perm(1),predicate(r,1,user),offset(3)),$(jump,relative(J,K)),label(H),$(trust_me,integer(0)),$unwind_to_boundary,label(J),label(F),$deallocate_proceed,$(clause_end,relative(0,L))]).
case(arith_add_small,
     p(A,B):-B is A+1,
     [$(arith_load_xn,temp(1)),$(arith_add_small,short(1)),$(arith_unify_x,temp(2)),$proceed,$(clause_end,relative(0,C))]).
case(arith_constant,
     p(A,B):-B is A-40000,
     [$(arith_load_xn,temp(1)),$(arith_load2_constant,integer(40000)),$arith_sub,$(arith_unify_x,temp(2)),$proceed,$(clause_end,relative(0,C))]).
case(arith_nested,
     p(A,B,C):-C is (A+1)*(B-2),
     [$(arith_load_xn,temp(1)),$(arith_add_small,short(1)),$(arith_result_x,temp(4)),$(arith_load_xn,temp(2)),$(arith_sub_small,short(2)),$(arith_load2_xn,temp(4)),$arith_swap,$arith_mul,$(arith_unify_x,temp(3)),$proceed,$(clause_end,relative(0,D))]).
case(arith_unbound,
     p:-A is B+1,q(A,B),
     [$arith_load_general,$(arith_add_small,short(1)),$(arith_result_new_x,temp(1)),$(put_x_variable_xn,temp(2)),$(execute,predicate(q,2,user)),$(clause_end,relative(0,C))]).
case(mend_branch_bound_used_after,
     p(A):-(A>0->B=a;true),q(B),
     [$allocate,$(put_x_variable_xn,temp(2)),$(arith_load_xn,temp(1)),$(arith_gt_zero_else,relative(C,D)),$(put_constant_xn,temp(1),constant(a)),$(get_x_value_xm_xn,temp(2),temp(1)),$(jump,relative(E,F)),label(C),label(E),$(put_x_value_xn_xm,temp(1),temp(2)),$(deallocate_execute,predicate(q,1,user)),$(clause_end,relative(0,G))]).
case(mend_negation_bound_used_after,
     p:- \+q(A),r(A),
     [$allocate,$get_choice_value,$(arith_result_new_y,perm(2)),$(put_y_variable_yn,perm(1)),$(try_me_else_body,offset(5),relative(B,C)),$(put_y_value_yn_a1_call,perm(1),predicate(q,1,user),offset(5)),$(load_yn,perm(2)),$cut_acc,$fail,label(B),$(trust_me,integer(0)),label(D),$(put_unsafe_value_yn_xn,temp(1),perm(1)),$(deallocate_execute,predicate(r,1,user)),$(clause_end,relative(0,E))]).
case(append,
     app([A|B],C,[A|D]):-app(B,C,D),
     [$(get_list_xn,temp(1)),$(unify_x_variables_xn_xm,temp(4),temp(1)),$(get_list_xn,temp(3)),$(unify_x_value_xn,temp(4)),$(unify_x_variable_xn,temp(3)),$append_step,$(execute,predicate(app,3,user)),$(clause_end,relative(0,E))]).
case(nrev,
     nrev([A|B],C):-nrev(B,D),app(D,[A],C),
     [$(get_list_xn,temp(1)),$(allocate_unify_y_variable_yn,perm(2)),$(unify_x_variable_xn,temp(1)),$(get_y_variable_yn_xn,temp(2),perm(1)),$(put_y_variable_yn_xn,temp(2),perm(3)),$(call,predicate(nrev,2,user),offset(6)),$(put_unsafe_value_yn_xn,temp(1),perm(3)),$(put_list_xn,temp(2)),$(unify_y_value_yn,perm(2)),$unify_nil,$(put_y_value_yn_xn,temp(3),perm(1)),$(deallocate_execute,predicate(app,3,user)),$(clause_end,relative(0,E))]).
case(deep_term,
     p(f(g(h(A)),[a,b|B]),B):-q(A),
     [$(get_structure_xn,temp(1),functor(f/2)),$(unify_x_variable_xn,temp(3)),$unify_list,$(unify_constant,constant(a)),$unify_list,$(unify_constant,constant(b)),$(unify_x_variable_xn,temp(4)),$(get_structure_xn,temp(3),functor(g/1)),$(unify_structure,functor(h/1)),$(unify_x_variable_xn,temp(1)),$(get_x_value_xm_xn,temp(4),temp(2)),$(execute,predicate(q,1,user)),$(clause_end,relative(0,C))]).
case(boxed_terms,
     p(2.5,1000000000):-q(f(1.5,-1000000000)),
     [$(get_boxed_xn,temp(1),double(A,B,2.5)),$(get_boxed_xn,temp(2),fixnum(C,D,1000000000)),$(put_structure_xn,temp(1),functor(f/2)),$(unify_x_variable_xn,temp(3)),$(unify_boxed_copy,fixnum(E,F,-1000000000)),$(get_boxed_xn,temp(3),double(G,H,1.5)),$(execute,predicate(q,1,user)),$(clause_end,relative(0,I))]).
case(many_variables,
     p(A,B,C,D,E,F):-q(F,E,D,C,B,A,G),r(G,A),
     [$(allocate_get_y_variable_yn_a1,perm(1)),$(put_x_value_xn_xm,temp(8),temp(2)),$(put_x_value_xn_xm,temp(9),temp(3)),$(put_x_value_xn_xm,temp(1),temp(6)),$(put_x_value_xn_xm,temp(2),temp(5)),$(put_x_value_xn_xm,temp(3),temp(4)),$(put_x_value_xn_xm,temp(4),temp(9)),$(put_x_value_xn_xm,temp(5),temp(8)),$(put_y_value_yn_xn,temp(6),perm(1)),$(put_y_variable_yn_xn,temp(7),perm(2)),$(call,predicate(q,7,user),offset(5)),$(put_unsafe_value_yn_xn,temp(1),perm(2)),$(put_y_value_yn_xn,temp(2),perm(1)),$(deallocate_execute,predicate(r,2,user)),$(clause_end,relative(0,H))]).
case(type_test,
     p(A):-atom(A),q(A),
     [$(load_xn,temp(1)),$test_atom,$(execute,predicate(q,1,user)),$(clause_end,relative(0,B))]).
case(variable_head,
     A:-true,
     error(instantiation_error(compile((B:-true)),1))).
case(callable_head,
     3:-true,
     error(type_error(compile((3:-true)),1,callable,3))).
case(fail_body,
     p:-fail,
     [$fail,$(clause_end,relative(0,A))]).
