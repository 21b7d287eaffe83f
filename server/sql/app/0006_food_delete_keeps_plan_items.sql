-- A food that a meal plan item uses is not deleted: the delete fails (foreign_key_violation)
-- instead of taking the item out of the plan with it. Deleting an account still removes its
-- custom foods, as its plans and their items go in the same statement.
alter table public.meal_items
  drop constraint meal_items_food_id_fkey,
  add constraint meal_items_food_id_fkey foreign key (food_id) references public.foods (id);
